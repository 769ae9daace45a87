/*
 * Builds test sounds in memory, WAVE files field by field and Ogg Vorbis streams through the
 * libvorbis encoder, and cuts out what the main log gained during a test. MakeWave follows its
 * WaveSpec even where the result is malformed, so that a reader's error paths can be reached;
 * Tone16 supplies sample bytes for it. LogLength is taken before an action and handed to
 * LogLinesSince after it.
 */
#include "SoundFixtures.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Utils/Log.h"

namespace pelagor::test {

namespace {
// Lowest byte first, as RIFF wants it on any host: 0x12345678 is appended as 78 56 34 12.
void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char(v >> (8 * i));
}
void Put16(std::string& s, uint16_t v) {
    s += char(v);
    s += char(v >> 8);
}
}  // namespace

std::string MakeWave(const WaveSpec& w) {
    std::string fmt;
    Put16(fmt, w.tag);
    Put16(fmt, w.channels);
    Put32(fmt, w.rate);
    const uint16_t align = uint16_t(w.channels * w.bits / 8);
    Put32(fmt, w.rate * align);
    Put16(fmt, align);
    Put16(fmt, w.bits);
    // Other formats carry a count and that many extra bytes: 32 extra bytes make a chunk of 16 + 2
    // + 32 = 50. For PCM `extra` is ignored.
    if (w.tag != 1) {
        Put16(fmt, uint16_t(w.extra.size()));
        fmt += w.extra;
    }
    // Cut before the size is written, so the chunk is consistent in itself and merely too short.
    if (w.fmtSize < 16) fmt.resize(w.fmtSize);
    std::string body = "WAVE";
    body += "fmt ";
    Put32(body, uint32_t(fmt.size()));
    body += fmt;
    // RIFF chunks start at even offsets; the pad byte is not counted in the chunk's own size.
    if (fmt.size() & 1) body += '\0';
    if (w.withData) {
        body += "data";
        // A false size goes into this field alone. The RIFF size below still counts the real
        // bytes.
        Put32(body, w.declaredData >= 0 ? uint32_t(w.declaredData) : uint32_t(w.samples.size()));
        body += w.samples;
    }
    std::string file = "RIFF";
    Put32(file, uint32_t(body.size()));
    return file + body;
}

// `amplitude` is a share of full scale and must not exceed 1, or the value no longer fits 16 bits.
// A fraction of a sample at the end is dropped; 22050 Hz for 0.1 s gives 2205 samples, 4410 bytes.
std::string Tone16(uint32_t rate, double seconds, double hz, double amplitude) {
    std::string s;
    const size_t n = size_t(rate * seconds);
    for (size_t i = 0; i < n; ++i)
        Put16(s, uint16_t(int16_t(std::lrint(amplitude * 32767.0 * std::sin(2 * M_PI * hz * double(i) / rate)))));
    return s;
}

std::string MakeOgg(int channels, long rate, long frames, int64_t extraGranule) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    vorbis_encode_init_vbr(&vi, channels, rate, 0.3f);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1);
    std::string out;
    ogg_page og;
    // With `force` a partly filled page is written too; otherwise packets wait until a page is
    // full.
    const auto flush = [&](bool force) {
        while (force ? ogg_stream_flush(&os, &og) : ogg_stream_pageout(&os, &og)) {
            out.append(reinterpret_cast<char*>(og.header), size_t(og.header_len));
            out.append(reinterpret_cast<char*>(og.body), size_t(og.body_len));
        }
    };
    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    // Vorbis requires the audio to begin on a fresh page after the three headers.
    flush(true);
    long done = 0;
    for (;;) {
        const long n = std::min(frames - done, 1024L);
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&vd, int(n));
            for (long i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = 0.4f * float(std::sin(2 * M_PI * 440.0 * double(done + i) / double(rate)));
            vorbis_analysis_wrote(&vd, int(n));
            done += n;
        } else {
            // Zero samples tell the encoder that the input has ended, which makes it release its
            // last blocks and mark the final packet.
            vorbis_analysis_wrote(&vd, 0);
        }
        bool ended = false;
        // The encoder looks ahead, so one submission may yield no block or several.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                if (op.e_o_s) ended = true;
                ogg_stream_packetin(&os, &op);
                flush(false);
            }
        }
        if (ended || (n <= 0 && ogg_page_eos(&og))) break;
        if (n <= 0) break;
    }
    flush(true);
    if (extraGranule != 0) {
        // Rewrite the granule position of the last page and its checksum.
        const size_t at = out.rfind("OggS");
        auto* page = reinterpret_cast<unsigned char*>(&out[at]);
        // The page header is 27 bytes plus a table of page[26] segment lengths, whose sum is the
        // body. Lengths 255, 255 and 40 give a header of 30 and a body of 550.
        const size_t headerLen = 27 + page[26];
        size_t bodyLen = 0;
        for (int i = 0; i < page[26]; ++i) bodyLen += page[27 + i];
        int64_t granule = 0;
        std::memcpy(&granule, page + 6, 8);
        granule += extraGranule;
        std::memcpy(page + 6, &granule, 8);
        ogg_page last{page, long(headerLen), page + headerLen, long(bodyLen)};
        // Ogg readers drop a page whose checksum does not match, so the changed position needs a
        // new one. It is written in place through `page`, which points into `out`.
        ogg_page_checksum_set(&last);
    }
    // vorbis_info goes last, because the encoder state refers to it.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

size_t LogLength() { return GetMainLog()->GetText().size(); }

std::string LogLinesSince(size_t from) {
    // `from` must not lie past the end of the log, or substr throws.
    const std::string text = GetMainLog()->GetText().substr(from);
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        end = end == std::string::npos ? text.size() : end + 1;
        // The prefix is 16 characters, with " - " at 13 to 15. Lines without it are kept whole,
        // and each keeps its newline.
        const std::string line = text.substr(pos, end - pos);
        // "hh:mm:ss:mmmm - "
        out += line.size() >= 16 && line[2] == ':' && line.compare(13, 3, " - ") == 0 ? line.substr(16) : line;
        pos = end;
    }
    return out;
}

}  // namespace pelagor::test
