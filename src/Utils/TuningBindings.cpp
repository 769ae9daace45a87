/*
 * Calls registered callbacks with the current values of one to five tuning paths. Bind stores one
 * shared record under each of its paths, and the Notify methods look records up by the changed
 * path and call them. Walks go over copies of the entries, and a removed flag on the record stops
 * calls to a binding erased during the walk. Aliases rewrite the keys of single-path bindings
 * only; BindAlias moves those already present when an alias is added.
 */
#include "Utils/TuningBindings.h"
#include "TuningAliases.h"

#include <set>
#include <tuple>

#include "Utils/Log.h"
#include "Utils/TuningControl.h"

namespace Tuning {

CBindings::CBindings() : aliases(std::make_unique<CAliases>()) {}
// Defined here because deleting the alias list through its unique_ptr needs the complete CAliases
// type.
CBindings::~CBindings() = default;

// With the pattern "(.*)\.old" and the replacement "\1.new", the path "speed.old" becomes
// "speed.new". A reference to a group the pattern lacks adds nothing, and a lone backslash at the
// end is dropped.
std::string ExpandReplacement(const boost::smatch& match, const std::string& replacement) {
    std::string out;
    for (size_t i = 0; i < replacement.size(); ++i) {
        const char c = replacement[i];
        if (c == '&') {
            out += match.str(0);
        } else if (c == '\\') {
            if (++i == replacement.size()) break;
            const char next = replacement[i];
            if (next >= '0' && next <= '9') {
                const size_t group = size_t(next - '0');
                if (group < match.size()) out += match.str(group);
            } else {
                out += next;
            }
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace Tuning

// The record is shared between its paths, so a change to any one of them finds it and passes all N
// values. The callback already runs before the id is returned, so it cannot rely on the caller
// having stored the id.
template <size_t N>
TuningControl::BindingId TuningControl::Bind(const std::array<std::string, N>& paths,
                                             typename Tuning::CallbackOf<N>::type callback) {
    auto record = std::make_shared<Tuning::CBindingRecord<N>>();
    record->id = m_bindings.nextId++;
    record->paths = paths;
    record->callback = std::move(callback);
    for (const std::string& path : paths) m_bindings.Map<N>().emplace(path, record);
    // Runs at once so that whatever the callback derives starts right.
    if constexpr (N == 1) Call<1>(paths[0], *record);
    else Call<N>(std::string(), *record);
    return record->id;
}

template <size_t N>
void TuningControl::Call(const std::string& key, const Tuning::CBindingRecord<N>& record) {
    // Values are read from the tree at call time, not kept in the record. A path without a leaf
    // gets one through GetValueAddress.
    std::array<float, N> values;
    // A single-path record may have been moved to another key by an alias: it follows its key.
    for (size_t i = 0; i < N; ++i) values[i] = *GetValueAddress(N == 1 ? key : record.paths[i]);
    std::apply(record.callback, values);
}

template <size_t N>
void TuningControl::NotifyMap(const std::string* path) {
    // A snapshot, so that a callback that unbinds (its owner going away) cannot upset the walk.
    std::vector<std::pair<std::string, std::shared_ptr<Tuning::CBindingRecord<N>>>> entries;
    // A null path selects every entry. A record bound to several paths is then called once for
    // each entry it has.
    auto& map = m_bindings.Map<N>();
    if (path) {
        const auto range = map.equal_range(*path);
        entries.assign(range.first, range.second);
    } else {
        entries.assign(map.begin(), map.end());
    }
    // The copied shared_ptr keeps a record alive even if a callback erases it from the map. The
    // flag is tested right before each call, so a binding removed by an earlier callback in this
    // walk is skipped.
    for (const auto& [key, record] : entries)
        if (!record->removed) Call<N>(key, *record);
}

template <size_t N>
void TuningControl::EraseFrom(BindingId id) {
    auto& map = m_bindings.Map<N>();
    for (auto it = map.begin(); it != map.end();) {
        // The walk goes on after a match because a record with several paths has several entries.
        // The flag is set before erasing, since a running notification may still hold the record.
        if (it->second->id == id) {
            it->second->removed = true;
            it = map.erase(it);
        } else {
            ++it;
        }
    }
}

TuningControl::BindingId TuningControl::BindChange(const std::string& path, std::function<void(float)> callback) {
    return Bind<1>({path}, std::move(callback));
}

TuningControl::BindingId TuningControl::BindChange2(const std::string& path1, const std::string& path2,
                                                    std::function<void(float, float)> callback) {
    return Bind<2>({path1, path2}, std::move(callback));
}

TuningControl::BindingId TuningControl::BindChange3(const std::string& path1, const std::string& path2,
                                                    const std::string& path3,
                                                    std::function<void(float, float, float)> callback) {
    return Bind<3>({path1, path2, path3}, std::move(callback));
}

TuningControl::BindingId TuningControl::BindChange4(const std::string& path1, const std::string& path2,
                                                    const std::string& path3, const std::string& path4,
                                                    std::function<void(float, float, float, float)> callback) {
    return Bind<4>({path1, path2, path3, path4}, std::move(callback));
}

TuningControl::BindingId TuningControl::BindChange5(const std::string& path1, const std::string& path2,
                                                    const std::string& path3, const std::string& path4,
                                                    const std::string& path5,
                                                    std::function<void(float, float, float, float, float)> callback) {
    return Bind<5>({path1, path2, path3, path4, path5}, std::move(callback));
}

// The id does not tell how many paths it was bound to, so all five maps are searched. Ids come
// from one shared counter, so at most one binding matches, and an unknown id changes nothing.
void TuningControl::Unbind(BindingId id) {
    EraseFrom<1>(id);
    EraseFrom<2>(id);
    EraseFrom<3>(id);
    EraseFrom<4>(id);
    EraseFrom<5>(id);
}

void TuningControl::NotifyPath(const std::string& path) {
    NotifyMap<1>(&path);
    NotifyMap<2>(&path);
    NotifyMap<3>(&path);
    NotifyMap<4>(&path);
    NotifyMap<5>(&path);
}

// The single-path callbacks get the value passed in, while those with more paths read theirs from
// the tree. The caller must therefore have stored the new value before calling.
void TuningControl::NotifyChange(float value, const std::string& path) {
    if (m_pChangeHandler) m_pChangeHandler->OnChanged(path, value);
    const auto range = m_bindings.map1.equal_range(path);
    // Copied for the same reason as in NotifyMap: a callback may bind or unbind and so change map1
    // while the records are being called.
    const std::vector<std::shared_ptr<Tuning::CBindingRecord<1>>> records = [&] {
        std::vector<std::shared_ptr<Tuning::CBindingRecord<1>>> list;
        for (auto it = range.first; it != range.second; ++it) list.push_back(it->second);
        return list;
    }();
    for (const auto& record : records)
        if (!record->removed) record->callback(value);
    NotifyMap<2>(&path);
    NotifyMap<3>(&path);
    NotifyMap<4>(&path);
    NotifyMap<5>(&path);
}

void TuningControl::NotifyAll() {
    NotifyMap<1>(nullptr);
    NotifyMap<2>(nullptr);
    NotifyMap<3>(nullptr);
    NotifyMap<4>(nullptr);
    NotifyMap<5>(nullptr);
}

// The first alias that matches the whole path wins, in the order they were added. An empty result
// means that no alias applies. A pattern that throws while matching is logged and the next one is
// tried.
std::string TuningControl::RewriteByAliases(const std::string& path) const {
    for (const auto& [expression, replacement] : m_bindings.aliases->list) {
        boost::smatch match;
        try {
            if (boost::regex_match(path, match, expression)) return Tuning::ExpandReplacement(match, replacement);
        } catch (const std::exception& e) {
            LogMessage(GetMainLog(), "Error: alias pattern failed on \"%s\": %s\n", path.c_str(), e.what());
        }
    }
    return std::string();
}

void TuningControl::BindAlias(const std::string& pattern, const std::string& replacement) {
    try {
        m_bindings.aliases->list.emplace_back(boost::regex(pattern, boost::regex::ECMAScript), replacement);
    } catch (const std::exception&) {
        LogMessage(GetMainLog(), "Error: bad alias pattern \"%s\"\n", pattern.c_str());
        return;
    }

    // The moves are collected first because the loop further down erases and inserts in the very
    // map this one walks.
    std::vector<std::pair<std::string, std::string>> moves;
    std::set<std::string> targets;
    for (const auto& [key, record] : m_bindings.map1) {
        std::string target = RewriteByAliases(key);
        if (target.empty()) continue;
        moves.emplace_back(key, target);
        targets.insert(std::move(target));
    }

    auto& map = m_bindings.map1;
    for (const auto& [from, to] : moves) {
        // Moving a key onto itself would only drop its bindings.
        if (from == to) continue;
        const auto range = map.equal_range(from);
        std::vector<std::shared_ptr<Tuning::CBindingRecord<1>>> records;
        for (auto it = range.first; it != range.second; ++it) records.push_back(it->second);
        // A key with two bindings is listed twice in moves. The first pass takes both records
        // along, so the second finds none and must not hide or erase again.
        if (records.empty()) continue;
        map.erase(from);
        for (auto& record : records) map.emplace(to, std::move(record));
        // The old path has no single-path binding left, so its leaf is hidden; the value stays in
        // the tree under the old name.
        if (CLeaf* leaf = m_root.FindLeafByPath(Tuning::SplitPath(from))) leaf->Hide();
    }

    for (const std::string& target : targets) {
        // The default of 0 applies only if the target has no leaf yet; an existing value is kept.
        // The set holds each target once, so several keys moved to one path cause a single
        // notification.
        GetValue(0.0f, target);
        NotifyPath(target);
    }
}
