#pragma once
// The aliases of the change bindings: ECMAScript patterns and their replacement texts.
#include <boost/regex.hpp>
#include <string>
#include <utility>
#include <vector>

#include "Utils/TuningBindings.h"

namespace Tuning {

struct CAliases {
    std::vector<std::pair<boost::regex, std::string>> list;
};

// The replacement text with "&" for the whole match, "\n" for group n and "\c" for c.
std::string ExpandReplacement(const boost::smatch& match, const std::string& replacement);

}  // namespace Tuning
