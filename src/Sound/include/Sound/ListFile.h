#pragma once
// Playlists: music file paths as text, one a line. Empty lines and lines starting with '#' are
// skipped; a path is kept only when it exists beside the list file or as written.
#include <string>
#include <vector>

typedef std::vector<std::string> CPathList;

bool LoadListFile(CPathList& list, const std::string& listFile);
bool ReadListFile(CPathList& list, const std::string& folder, const std::string& text);
bool WriteListFile(const CPathList& list, const std::string& file);
void JoinListText(const CPathList& list, std::string& text);

// Out-of-range indexes give an empty path and change nothing.
std::string GetListItem(const CPathList& list, int index);
void AddListItem(CPathList& list, const std::string& path);
void RemoveListItem(CPathList& list, int index);
int GetListCount(const CPathList& list);
