/*
 * Decodes the bytes of a Win32 dialog template, in the extended or the older layout, into a
 * DialogTemplate with UTF-8 strings. The parser pulls the fields one after another from a Reader
 * that holds the offset and a failure flag, so the order of the reads is the layout itself. After
 * a failed read the later ones yield zero as well, which lets the parser test for errors at a few
 * points instead of after each field. The result grows in a local and reaches the caller only once
 * everything has been read.
 */
#include "dialogs/DialogTemplate.h"

#include <cstring>

namespace platform::dialogs {

namespace {

// A bounds-checked reader over the template's bytes (little-endian, as stored).
class Reader {
public:
    Reader(const BYTE* data, size_t size) : m_data(data), m_size(size) {}
    bool ok() const { return m_ok; }
    size_t offset() const { return m_offset; }

    template <typename T>
    T Read() {
        T value{};
        // m_offset never passes m_size, so the subtraction cannot wrap, whereas m_offset +
        // sizeof(T) would need an overflow check of its own.
        if (!m_ok || m_size - m_offset < sizeof(T)) {
            m_ok = false;
            return value;
        }
        // Copied rather than cast, because strings and byte fields can leave the offset unaligned
        // for T.
        memcpy(&value, m_data + m_offset, sizeof(T));
        m_offset += sizeof(T);
        return value;
    }

    // Items start on DWORD boundaries, counted from the template's start.
    void AlignDword() {
        // Rounds up to a multiple of 4: 13 becomes 16, and 16 stays 16.
        const size_t aligned = (m_offset + 3) & ~size_t(3);
        if (aligned > m_size) {
            m_ok = false;
            return;
        }
        m_offset = aligned;
    }

    // A zero-terminated UTF-16 string, as UTF-8.
    std::string String() {
        std::string out;
        for (;;) {
            const WORD unit = Read<WORD>();
            if (!m_ok || unit == 0) return out;
            uint32_t code = unit;
            // A high surrogate needs a low one after it, or the read fails. D83D DE00 gives
            // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (unit >= 0xD800 && unit < 0xDC00) {
                const WORD low = Read<WORD>();
                if (!m_ok || low < 0xDC00 || low >= 0xE000) {
                    m_ok = false;
                    return out;
                }
                code = 0x10000 + ((uint32_t(unit) - 0xD800) << 10) + (low - 0xDC00);
            }
            AppendUtf8(out, code);
        }
    }

    // A string or an ordinal (0xFFFF then the number); `ordinal` receives the number or 0.
    std::string StringOrOrdinal(WORD* ordinal) {
        *ordinal = 0;
        const size_t start = m_offset;
        const WORD first = Read<WORD>();
        if (!m_ok) return {};
        if (first == 0xFFFF) {
            *ordinal = Read<WORD>();
            return "#" + std::to_string(*ordinal);
        }
        // The unit belonged to a plain string, so step back and let String() read it again; it may
        // already be the terminator of an empty one.
        m_offset = start;
        return String();
    }

private:
    // Splits the code into six-bit groups behind a lead byte that tells the length: 0xE9 gives
    // 0xC3 0xA9.
    static void AppendUtf8(std::string& out, uint32_t code) {
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }

    const BYTE* m_data;
    size_t m_size;
    size_t m_offset = 0;
    bool m_ok = true;
};

}  // namespace

const char* PredefinedClassName(WORD ordinal) {
    switch (ordinal) {
        case 0x80: return "Button";
        case 0x81: return "Edit";
        case 0x82: return "Static";
        case 0x83: return "ListBox";
        case 0x84: return "ScrollBar";
        case 0x85: return "ComboBox";
        default: return "";
    }
}

bool ParseDialogTemplate(const void* data, size_t size, DialogTemplate* out) {
    if (!data || !out) return false;
    Reader in(static_cast<const BYTE*>(data), size);
    DialogTemplate t;
    const WORD version = in.Read<WORD>(), signature = in.Read<WORD>();
    // In the older layout these four bytes are the style, so the other branch starts again at
    // offset 0 with a fresh reader.
    const bool extended = version == 1 && signature == 0xFFFF;
    WORD count = 0;
    if (extended) {
        t.helpId = in.Read<DWORD>();
        t.exStyle = in.Read<DWORD>();
        t.style = in.Read<DWORD>();
    } else {
        in = Reader(static_cast<const BYTE*>(data), size);
        t.style = in.Read<DWORD>();
        t.exStyle = in.Read<DWORD>();
    }
    count = in.Read<WORD>();
    t.x = in.Read<short>();
    t.y = in.Read<short>();
    t.cx = in.Read<short>();
    t.cy = in.Read<short>();
    WORD ordinal = 0;
    t.menu = in.StringOrOrdinal(&ordinal);
    t.className = in.StringOrOrdinal(&ordinal);
    t.title = in.String();
    // The font fields exist only when this style bit is set; reading them without it would consume
    // the start of the items.
    if (t.style & 0x40) {  // DS_SETFONT
        t.pointSize = in.Read<WORD>();
        if (extended) {
            t.weight = in.Read<WORD>();
            t.italic = in.Read<BYTE>();
            t.charset = in.Read<BYTE>();
        }
        t.typeface = in.String();
    }
    // The count comes from the template, so a count larger than the bytes can hold ends at the
    // first failed read.
    for (WORD i = 0; i < count && in.ok(); ++i) {
        in.AlignDword();
        DialogItem item;
        if (extended) {
            item.helpId = in.Read<DWORD>();
            item.exStyle = in.Read<DWORD>();
            item.style = in.Read<DWORD>();
        } else {
            item.style = in.Read<DWORD>();
            item.exStyle = in.Read<DWORD>();
        }
        item.x = in.Read<short>();
        item.y = in.Read<short>();
        item.cx = in.Read<short>();
        item.cy = in.Read<short>();
        // The id is 32 bits wide in the extended layout and 16 in the older one.
        item.id = extended ? in.Read<DWORD>() : in.Read<WORD>();
        item.className = in.StringOrOrdinal(&ordinal);
        // The ordinal is 0 when the class was given as text; one outside the predefined range
        // rejects the whole template.
        if (ordinal) {
            item.className = PredefinedClassName(ordinal);
            if (item.className.empty()) return false;
        }
        item.text = in.StringOrOrdinal(&ordinal);
        const WORD extra = in.Read<WORD>();
        // Creation data is skipped, not kept, but must be stepped over to reach the next item.
        for (WORD b = 0; b < extra && in.ok(); ++b) in.Read<BYTE>();
        t.items.push_back(std::move(item));
    }
    if (!in.ok()) return false;
    *out = std::move(t);
    return true;
}

}  // namespace platform::dialogs
