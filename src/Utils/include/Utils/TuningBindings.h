#pragma once
// Change bindings of the tuning tree: callbacks bound to one to five tuning paths, and the
// aliases that redirect single-path bindings to a common key.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Tuning {

typedef uint64_t BindingId;

template <size_t N>
struct CallbackOf;
template <>
struct CallbackOf<1> {
    typedef std::function<void(float)> type;
};
template <>
struct CallbackOf<2> {
    typedef std::function<void(float, float)> type;
};
template <>
struct CallbackOf<3> {
    typedef std::function<void(float, float, float)> type;
};
template <>
struct CallbackOf<4> {
    typedef std::function<void(float, float, float, float)> type;
};
template <>
struct CallbackOf<5> {
    typedef std::function<void(float, float, float, float, float)> type;
};

// One binding; a record of N paths is shared by its N map entries.
template <size_t N>
struct CBindingRecord {
    BindingId id = 0;
    std::array<std::string, N> paths;
    typename CallbackOf<N>::type callback;
    bool removed = false;  // set by Unbind, so a walk already under way skips it
};

template <size_t N>
using CBindingMap = std::multimap<std::string, std::shared_ptr<CBindingRecord<N>>>;

// The compiled alias patterns (TuningAliases.h): kept out of this header, which most of the
// engine includes, so only the tuning code parses the regular-expression library.
struct CAliases;

struct CBindings {
    CBindings();
    ~CBindings();

    CBindingMap<1> map1;
    CBindingMap<2> map2;
    CBindingMap<3> map3;
    CBindingMap<4> map4;
    CBindingMap<5> map5;
    std::unique_ptr<CAliases> aliases;
    BindingId nextId = 1;

    template <size_t N>
    CBindingMap<N>& Map() {
        if constexpr (N == 1) return map1;
        else if constexpr (N == 2) return map2;
        else if constexpr (N == 3) return map3;
        else if constexpr (N == 4) return map4;
        else return map5;
    }
};

}  // namespace Tuning
