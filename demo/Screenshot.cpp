// SPDX-License-Identifier: MIT
// Screen to BMP through GDI: the screen's device context, a DIB section, and the file headers.
#include "Screenshot.h"

#include <cstdio>
#include <vector>

namespace kelvo::demo {
namespace {

// Copies a rectangle of the primary screen into a 24-bit bitmap in memory, then writes the file
// header, info header and pixels in that order. The small structs free their GDI handles on each
// return path, in reverse order of declaration, so the bitmap goes before the device contexts.
struct ScreenDC {
    HDC dc = GetDC(nullptr);
    ~ScreenDC() { ReleaseDC(nullptr, dc); }
};

struct MemoryDC {
    HDC dc;
    ~MemoryDC() { DeleteDC(dc); }
};

struct Bitmap {
    HBITMAP handle;
    ~Bitmap() { DeleteObject(handle); }
};

}  // namespace

bool SaveScreenArea(RECT area, const std::wstring& path) {
    RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    // Clips to the screen; an empty intersection fails here, so width and height are positive
    // below.
    if (!IntersectRect(&area, &area, &screen)) return false;
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;

    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;  // positive: rows bottom-up, as BMP files store them
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    // Rows are padded to a multiple of 4 bytes: a width of 5 gives 15 + 3 = 18, masked to 16.
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    header.biSizeImage = stride * static_cast<DWORD>(height);

    ScreenDC screenDC;
    MemoryDC memoryDC{CreateCompatibleDC(screenDC.dc)};
    void* bits = nullptr;
    Bitmap bitmap{CreateDIBSection(screenDC.dc, reinterpret_cast<BITMAPINFO*>(&header),
                                   DIB_RGB_COLORS, &bits, nullptr, 0)};
    if (!memoryDC.dc || !bitmap.handle || !bits) return false;
    HGDIOBJ previous = SelectObject(memoryDC.dc, bitmap.handle);
    const BOOL copied = BitBlt(memoryDC.dc, 0, 0, width, height, screenDC.dc, area.left, area.top,
                               SRCCOPY | CAPTUREBLT);
    // GDI may batch drawing, so it is flushed before the pixels are read directly through bits.
    GdiFlush();
    // A bitmap still selected into a device context cannot be deleted, so the old one goes back
    // first.
    SelectObject(memoryDC.dc, previous);
    if (!copied) return false;

    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = file.bfOffBits + header.biSizeImage;
    FILE* out = _wfopen(path.c_str(), L"wb");
    if (!out) return false;
    bool written = fwrite(&file, sizeof file, 1, out) == 1 &&
                   fwrite(&header, sizeof header, 1, out) == 1 &&
                   fwrite(bits, header.biSizeImage, 1, out) == 1;
    // fclose comes first so the file is closed even after a failed write.
    written = fclose(out) == 0 && written;
    return written;
}

}  // namespace kelvo::demo
