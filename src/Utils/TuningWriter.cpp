// Writing the tuning tree as text: value lines, then (separately) tag lines.
#include <cmath>

#include "Utils/TuningTree.h"

namespace Tuning {

namespace {

// What the reader can take back: an infinity as a real beyond the float range (which reads as
// that infinity again), a NaN as 0, since no real reads as NaN.
double Readable(float x) {
    if (std::isnan(x)) return 0.0;
    if (std::isinf(x)) return x > 0 ? 1e39 : -1e39;
    return double(x);
}

// Numbers are printed from single precision, so 0.79 comes out as 0.7900000215.
std::string Real(float x) {
    char text[96];
    // Wide enough for any float (and the stand-in for infinity) printed with ten decimals.
    snprintf(text, sizeof text, "%.10f", Readable(x));
    return text;
}

std::string ValueLine(const CLeaf& leaf, const std::string& path) {
    const CDescription& d = leaf.description;
    std::string line;
    if (d.hidden || leaf.values.empty() || !leaf.values.front().used) line += "#";
    line += path;
    if (d.isArray) line += "[]";
    for (size_t i = 0; i < leaf.values.size(); ++i) {
        line += i == 0 ? " " : "; ";
        line += Real(leaf.values[i].current);
    }
    if (d.stepExponent != 0) {
        line += " ";
        line += Real(std::pow(10.0f, float(d.stepExponent)));
    }
    if (d.hasMinimum || d.hasMaximum) {
        line += " <";
        if (d.hasMinimum) line += Real(d.minimum);
        line += ", ";
        if (d.hasMaximum) line += Real(d.maximum);
        line += ">";
    }
    if (d.valueType == VALUE_INT) line += " (int)";
    else if (d.valueType == VALUE_BOOL) line += " (bool)";
    else if (d.precisionExponent != -5) {
        line += " (";
        line += std::to_string(d.precisionExponent);
        line += ")";
    }
    for (const auto& [name, value] : d.labels) {
        char number[128];
        snprintf(number, sizeof number, "%f", Readable(value));
        line += " {";
        line += name;
        line += " = ";
        line += number;
        line += "}";
    }
    line += "\n";
    return line;
}

bool Put(FILE* file, const std::string& text) {
    return fwrite(text.data(), 1, text.size(), file) == text.size();
}

// "%path \n" for a branch, "%path[] \n" for an array leaf.
bool PutTag(FILE* file, const std::string& path, const char* suffix) {
    return fputc('%', file) != EOF && Put(file, path) && fputs(suffix, file) != EOF;
}

}  // namespace

bool CLeaf::WriteValues(FILE* file, std::string path) const { return Put(file, ValueLine(*this, path)); }

bool CLeaf::WriteTags(FILE* file, std::string path) const {
    if (!description.isArray || !expanded) return true;
    return PutTag(file, path, "[] \n");
}

bool CBranch::WriteValues(FILE* file, std::string path) const {
    for (const auto& [name, child] : branches)
        if (!child.WriteValues(file, ChildPath(path, name))) return false;
    for (const auto& [name, child] : leaves)
        if (!child.WriteValues(file, ChildPath(path, name))) return false;
    return true;
}

bool CBranch::WriteTags(FILE* file, std::string path) const {
    for (const auto& [name, child] : branches) {
        const std::string childPath = ChildPath(path, name);
        if (child.expanded && !child.pinned && !PutTag(file, childPath, " \n")) return false;
        if (!child.WriteTags(file, childPath)) return false;
    }
    for (const auto& [name, child] : leaves)
        if (!child.WriteTags(file, ChildPath(path, name))) return false;
    return true;
}

}  // namespace Tuning
