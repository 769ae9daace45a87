#pragma once
// The two buffers every Font::DrawRect call shares for the life of the process.
#include <memory>

#include "Utils/ProcessWide.h"

class CManagedBuffer;

class CFontRectBuffers {
public:
    std::shared_ptr<CManagedBuffer> m_pVertices;  // four XYZRHW | DIFFUSE vertices
    std::shared_ptr<CManagedBuffer> m_pIndices;   // 0, 1, 2, 1, 3, 2

private:
    friend class ProcessWide<CFontRectBuffers>;
    CFontRectBuffers();
};

inline CFontRectBuffers& GetFontRectBuffers() { return ProcessWide<CFontRectBuffers>::Get(); }
