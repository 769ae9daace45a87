/*
 * Turns a finished stereo buffer into bytes in memory, either an Ogg Vorbis stream or raw 16-bit
 * samples. The encoder feeds audio in chunks to libvorbis, which cuts it into blocks; the blocks
 * become packets, and libogg gathers these into pages that are appended to the result. Each stage
 * is drained before more audio goes in.
 */
#include "OggWriter.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <stdexcept>

namespace sounds {

std::string EncodeOgg(const Stereo& sound, float quality) {
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, 2, long(kRate), quality) != 0)
        throw std::runtime_error("vorbis_encode_init_vbr failed");
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x50454C41);

    std::string out;
    ogg_page page;
    const auto emit = [&](bool flush) {
        while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
            out.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
            out.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
        }
    };
    ogg_packet header, commentPacket, codebooks;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &codebooks);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentPacket);
    ogg_stream_packetin(&stream, &codebooks);
    // Flushed so that the audio starts on a new page, as Ogg Vorbis requires.
    emit(true);

    constexpr size_t kChunk = 4096;
    for (size_t done = 0;;) {
        const size_t n = std::min(kChunk, sound.Frames() - done);
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, int(n));
            std::copy_n(sound.l.begin() + long(done), n, buffer[0]);
            std::copy_n(sound.r.begin() + long(done), n, buffer[1]);
        }
        // A count of 0 marks the end of the stream, so the loop runs once more after the last
        // audio to drain the encoder: 10000 frames go in as 4096, 4096, 1808 and 0.
        vorbis_analysis_wrote(&dsp, int(n));
        done += n;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                emit(false);
            }
        }
        if (n == 0) break;
    }
    emit(true);
    // Cleared in reverse order of setup, since the block refers to dsp and dsp to info.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

std::string Pcm16(const Stereo& sound) {
    std::string out(sound.Frames() * 4, '\0');
    for (size_t i = 0; i < sound.Frames(); ++i)
        for (int c = 0; c < 2; ++c) {
            const float v = c ? sound.r[i] : sound.l[i];
            // The clamp comes first because a value past full scale would not fit in 16 bits. -1
            // gives -32767, so -32768 does not occur.
            const auto s = int16_t(std::lrint(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
            // Low byte first, whatever the machine's own byte order.
            out[i * 4 + size_t(c) * 2] = char(s & 0xff);
            out[i * 4 + size_t(c) * 2 + 1] = char((s >> 8) & 0xff);
        }
    return out;
}

}  // namespace sounds
