// GCC 12 reports optional and std::function members inside spirit as maybe
// uninitialised once inlined under the sanitizers; they are not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "Utils/TuningLoader.h"

#include <boost/spirit/include/classic_actor.hpp>
#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_functor_parser.hpp>
#include <boost/spirit/include/classic_position_iterator.hpp>
#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "Utils/Log.h"

namespace Tuning {

namespace sp = boost::spirit::classic;

namespace {

// The position iterator carries line and column along, which ParseLine needs for its message about
// leftover text.
typedef sp::position_iterator<std::string::const_iterator> iterator_t;
typedef sp::scanner<iterator_t, sp::scanner_policies<sp::skipper_iteration_policy<>>> scanner_t;
typedef sp::rule<scanner_t> rule_t;

const char kPositionFile[] = "Get";
// The tree and its writer recurse once per path component: deeper paths are refused.
constexpr size_t kMaxPathDepth = 64;

// Out-of-range doubles become infinities instead of an undefined conversion.
float ToFloat(double x) {
    if (x > double(FLT_MAX)) return INFINITY;
    if (x < -double(FLT_MAX)) return -INFINITY;
    return float(x);
}

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The span of a real as real_p finds it, its value as the C library reads it: real_p multiplies
// the mantissa by the power of ten, so "0e400" came out as zero times infinity.
struct CRealScanner {
    typedef double result_t;
    template <typename ScannerT>
    std::ptrdiff_t operator()(const ScannerT& scan, result_t& result) const {
        // Blanks are skipped first so that the text copied below starts at the number itself.
        scan.skip(scan);
        const typename ScannerT::iterator_t first = scan.first;
        const std::ptrdiff_t length = sp::real_p.parse(scan).length();
        // A negative length is how a functor parser reports that nothing matched.
        if (length < 0) return -1;
        char text[64];
        // Up to 63 characters and the terminator fit into the local buffer; longer numbers go
        // through a string, so no digits are cut off.
        if (size_t(length) < sizeof text) {
            *std::copy(first, scan.first, text) = '\0';
            result = std::strtod(text, nullptr);
        } else {
            result = std::strtod(std::string(first, scan.first).c_str(), nullptr);
        }
        return length;
    }
};
const sp::functor_parser<CRealScanner> real_c = sp::functor_parser<CRealScanner>();

}  // namespace

// The line grammar. Rules live as long as the loader; actions write into the loader's line state.
struct CStructLoader::CGrammar {
    rule_t word, identifier, path, arrayMark, values, step, limits, kind, label;
    rule_t valueLine, tagLine, cursorLine, comment;

    // The actions hold a reference to the loader and fire while the parse is still going on. They
    // are not undone when an attempt fails, so ParseLine commits to the tree only after a hit.
    explicit CGrammar(CStructLoader& l) {
        using sp::ch_p;
        using sp::int_p;
        using sp::lexeme_d;
        using sp::range_p;
        using sp::str_p;
        typedef iterator_t It;

        const auto letter = range_p('a', 'z') | range_p('A', 'Z');
        const auto digit = range_p('0', '9');
        // A path component may start with a digit, unlike an identifier. lexeme_d turns off blank
        // skipping inside, so "a b" is not read as one word.
        word = lexeme_d[+(letter | digit | ch_p('_'))];
        identifier = lexeme_d[(letter | ch_p('_')) >> *(letter | digit | ch_p('_'))];

        auto pushComponent = [&l](It first, It last) { l.m_path.emplace_back(first, last); };
        path = word[pushComponent] >> *(ch_p('.') >> word[pushComponent]);
        // This has to fire before the values are parsed, because AddValue checks isArray to decide
        // whether a second value is allowed.
        arrayMark = str_p("[]")[([&l](It, It) { l.m_description.isArray = true; })];

        auto addValue = [&l](double x) { l.AddValue(x); };
        // The word "inf" is accepted only in first place and stores 0.
        values = (real_c[addValue] | str_p("inf")[([&l](It, It) { l.AddValue(0.0); })]) >>
                 *(ch_p(';') >> real_c[addValue]);
        step = real_c[([&l](double x) { l.SetStep(x); })];

        // The bounds go into temporaries and reach the description only once '>' is seen, so an
        // unfinished range leaves no trace. Either side may be empty: "<,5>" sets a maximum of 5
        // and no minimum.
        limits = (ch_p('<')[([&l](char) { l.m_tmpHasMinimum = l.m_tmpHasMaximum = false; })] >>
                  !real_c[([&l](double x) { l.m_tmpHasMinimum = true, l.m_tmpMinimum = ToFloat(x); })] >>
                  ch_p(',') >>
                  !real_c[([&l](double x) { l.m_tmpHasMaximum = true, l.m_tmpMaximum = ToFloat(x); })] >>
                  ch_p('>'))[([&l](It, It) {
            l.m_description.hasMinimum = l.m_tmpHasMinimum;
            l.m_description.minimum = l.m_tmpHasMinimum ? l.m_tmpMinimum : 0.0f;
            l.m_description.hasMaximum = l.m_tmpHasMaximum;
            l.m_description.maximum = l.m_tmpHasMaximum ? l.m_tmpMaximum : 0.0f;
        })];

        // The parentheses hold either a type name or a whole number: "(int)" sets the value type,
        // "(2)" sets the precision exponent to 2. An unknown name is logged and treated as float,
        // so the line still loads.
        kind = (ch_p('(') >> (identifier[([&l](It first, It last) {
                                  l.m_tmpTypeName.assign(first, last);
                                  l.m_tmpIsPrecision = false;
                              })] |
                              int_p[([&l](int n) {
                                  l.m_tmpPrecision = n;
                                  l.m_tmpIsPrecision = true;
                              })]) >>
                ch_p(')'))[([&l](It, It) {
            if (l.m_tmpIsPrecision) {
                l.m_description.precisionExponent = l.m_tmpPrecision;
                return;
            }
            if (l.m_tmpTypeName == "bool") l.m_description.valueType = VALUE_BOOL;
            else if (l.m_tmpTypeName == "int") l.m_description.valueType = VALUE_INT;
            else if (l.m_tmpTypeName == "float") l.m_description.valueType = VALUE_FLOAT;
            else {
                LogMessage(GetMainLog(), "Ошибка файла настроек: неизвестный тип параметра: %s \n",
                           l.m_tmpTypeName.c_str());
                l.m_description.valueType = VALUE_FLOAT;
            }
        })];

        // Name and value wait in temporaries until the closing brace, so only complete labels are
        // added.
        label = (ch_p('{') >> identifier[([&l](It first, It last) { l.m_labelName.assign(first, last); })] >>
                 ch_p('=') >> real_c[([&l](double x) { l.m_labelValue = ToFloat(x); })] >>
                 ch_p('}'))[([&l](It, It) { l.m_description.labels.emplace_back(l.m_labelName, l.m_labelValue); })];

        // For example, "Car.speed 1.5 0.05 <0,10> (float) {slow=1}" gives the path Car, speed, the
        // value 1.5, a step, limits of 0 and 10, the type and one label. Only the path and a first
        // value are required, but the optional parts must keep this order.
        valueLine = !ch_p('#')[([&l](char) { l.m_hashMark = true; })] >> path >> !arrayMark >> values >> !step >>
                    !limits >> !kind >> *label;
        // The path is emptied here because an earlier attempt on the same line may have left
        // components in it.
        tagLine = ch_p('%')[([&l](char) {
                      l.m_path.clear();
                      l.m_description.isArray = false;
                  })] >>
                  path >> !arrayMark;
        // The stored cursor path changes only when the closing parenthesis is reached and the
        // depth is allowed. A broken cursor line keeps the previous one.
        cursorLine = (ch_p('(')[([&l](char) { l.m_path.clear(); })] >> path >>
                      ch_p(')'))[([&l](It, It) {
            if (l.m_path.size() <= kMaxPathDepth) l.m_cursorPath = l.m_path;
        })];
        comment = ch_p('\\') | ch_p('/') | ch_p(';');
    }
};

CStructLoader::CStructLoader(CBranch* root, int mode)
    : m_pRoot(root), m_mode(mode), m_pGrammar(std::make_unique<CGrammar>(*this)) {}

CStructLoader::~CStructLoader() = default;

// The grammar's actions append to these fields, so whatever is left from the previous line would
// leak into the next parameter.
void CStructLoader::ResetLine() {
    m_description.Reset();
    m_values.clear();
    m_path.clear();
    m_hashMark = false;
}

void CStructLoader::AddValue(double x) {
    // A parameter that is not an array keeps the last of its values: "a 1;2" logs a message and
    // stores 2.
    if (!m_description.isArray && !m_values.empty()) {
        LogMessage(GetMainLog(), "Ошибка файла настроек: невекторный параметр содержит более одного значения.\n");
        m_values.clear();
    }
    m_values.push_back(ToFloat(x));
}

void CStructLoader::SetStep(double x) {
    // Zero, negative and tiny steps have no usable logarithm and get exponent 0. Otherwise only
    // the power of ten is kept: 0.05 gives -1 and 250 gives 2.
    if (x < 1e-10) {
        m_description.stepExponent = 0;
        return;
    }
    // Truncated toward zero; an infinite step is kept at the largest exponent a float can show.
    const float exponent = std::trunc(std::log10(ToFloat(x)));
    m_description.stepExponent = std::isfinite(exponent) ? int32_t(exponent) : FLT_MAX_10_EXP;
}

// A line marked with '#' is dropped under MODE_SKIP_HIDDEN, loaded as a visible parameter under
// MODE_IGNORE_MARK, and loaded hidden in the remaining case.
void CStructLoader::CommitValue() {
    if (m_hashMark && m_mode == MODE_SKIP_HIDDEN) return;
    m_description.hidden = m_hashMark && m_mode != MODE_IGNORE_MARK;
    // A repeated path is reported but not refused; AddLeaf is still called with the new
    // description and values.
    if (m_pRoot->FindLeafByPath(m_path)) {
        std::string dotted;
        for (const std::string& c : m_path) dotted = ChildPath(dotted, c);
        LogMessage(GetMainLog(), "ошибка файла настроек: неуникальное имя параметра ...%s\n", dotted.c_str());
    }
    m_pRoot->AddLeaf(m_path, m_description, m_values);
}

// With "[]" the tag expands an array leaf, without it a branch. A path not found in the tree is
// ignored, so a tag takes effect only after the lines that create its node.
void CStructLoader::ApplyTag() {
    if (m_description.isArray) {
        if (CLeaf* leaf = m_pRoot->FindLeafByPath(m_path)) leaf->SetExpanded(true);
        return;
    }
    if (CBranch* branch = m_pRoot->FindBranchByPath(m_path)) branch->SetExpanded(true);
}

// Tries the line as a value, a tag, a cursor position and a comment, in that order. Returns false
// if none fits or the path is too deep; empty lines count as success.
bool CStructLoader::ParseLine(const std::string& line, int mode) {
    m_mode = mode;
    if (line.empty() || line[0] == '\n' || line[0] == '\r') return true;
    ResetLine();

    // A default-constructed position iterator serves as the end marker.
    const iterator_t first(line.begin(), line.end(), sp::file_position(kPositionFile)), last;
    sp::parse_info<iterator_t> info = sp::parse(first, last, m_pGrammar->valueLine, sp::space_p);
    // A hit needs only the start of the line to match. Text left over after the value is logged,
    // yet the value has been committed and the line counts as good.
    if (info.hit) {
        // Checked before the commit, so a path that is too deep never reaches the recursive tree
        // code.
        if (m_path.size() > kMaxPathDepth) return false;
        CommitValue();
        iterator_t rest = info.stop;
        while (rest != last && IsBlank(*rest)) ++rest;
        if (rest != last) {
            const sp::file_position& pos = info.stop.get_position();
            LogMessage(GetMainLog(), "%s : %s [Line: %u; Column: %u]\n", pos.file.c_str(),
                       "Error: Expected command or object tag", unsigned(pos.line), unsigned(pos.column));
        }
        return true;
    }
    if (sp::parse(first, last, m_pGrammar->tagLine, sp::space_p).hit) {
        if (m_path.size() > kMaxPathDepth) return false;
        ApplyTag();
        return true;
    }
    if (sp::parse(first, last, m_pGrammar->cursorLine, sp::space_p).hit) return m_path.size() <= kMaxPathDepth;
    return sp::parse(first, last, m_pGrammar->comment, sp::space_p).hit;
}

// Succeeds if the text starts with a number, and reports through whole whether only blanks follow.
// "12abc" gives 12 with whole false; without a number, value is left untouched.
bool ParseReal(const std::string& text, float& value, bool* whole) {
    const char* first = text.c_str();
    const char* last = first + text.size();
    double x = 0.0;
    const sp::parse_info<const char*> info = sp::parse(first, last, real_c[sp::assign_a(x)], sp::space_p);
    if (whole) *whole = false;
    if (!info.hit) return false;
    value = ToFloat(x);
    const char* rest = info.stop;
    while (rest != last && IsBlank(*rest)) ++rest;
    if (whole) *whole = rest == last;
    return true;
}

// A leading number is applied even if other text follows: "12-" sets 12 but returns false. The
// typed text is cleared in either case, while an empty text changes nothing at all.
bool CValue::ParseEditText() {
    if (editText.empty()) return false;
    bool whole = false;
    float x = 0.0f;
    if (ParseReal(editText, x, &whole)) Set(x);
    editText.clear();
    showLabel = false;
    return whole;
}

}  // namespace Tuning
