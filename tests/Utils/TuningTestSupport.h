#pragma once
// Shared helpers of the tuning tests: log capture and writing a tree to a string.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Utils/Log.h"
#include "Utils/TuningControl.h"
#include "common/TempFolders.h"

namespace pelagor::test {

// Log text written since the fixture was set up.
class TuningTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        m_logMark = GetMainLog()->GetText().size();
    }
    std::string NewLog() const { return GetMainLog()->GetText().substr(m_logMark); }
    void SkipLog() { m_logMark = GetMainLog()->GetText().size(); }
    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

private:
    size_t m_logMark = 0;
};

// What the writers put out for the whole tree (value lines, then tag lines).
inline std::string WriteTree(const TuningControl::CBranch& root) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&buffer, &size);
    EXPECT_TRUE(root.WriteValues(file, std::string()));
    EXPECT_TRUE(root.WriteTags(file, std::string()));
    fclose(file);
    std::string text(buffer, size);
    free(buffer);
    return text;
}

}  // namespace pelagor::test
