#pragma once
// The pixels of a window as the screen shows them: to check that something was painted in a part of it,
// and to write the picture as a BMP file into the folder NAVORA_SCREENSHOT_DIR names (to look at it).

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

class ScreenCapture {
public:
    // The window's client area, read from its DC. (Under Wine's virtual desktop the DC of a modal dialog
    // gave back only some of its children's pixels: such windows are taken from the X display instead.)
    explicit ScreenCapture(HWND pWnd)
    {
        RECT r;
        GetClientRect(pWnd, &r);
        fWidth = r.right - r.left;
        fHeight = r.bottom - r.top;
        HDC dc = GetDC(pWnd);
        HDC mem = CreateCompatibleDC(dc);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = fWidth;
        bi.bmiHeader.biHeight = -fHeight;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(mem, bmp);
        BitBlt(mem, 0, 0, fWidth, fHeight, dc, 0, 0, SRCCOPY);
        GdiFlush();
        auto* p = static_cast<const DWORD*>(bits);
        fPixels.assign(p, p + static_cast<size_t>(fWidth) * static_cast<size_t>(fHeight));
        SelectObject(mem, old);
        DeleteObject(bmp);
        DeleteDC(mem);
        ReleaseDC(pWnd, dc);
    }

    // Pixels of pRect (clipped to the picture) whose colour differs from pBackground.
    int CountOther(RECT pRect, COLORREF pBackground) const
    {
        DWORD bg = (GetRValue(pBackground) << 16) | (GetGValue(pBackground) << 8) | GetBValue(pBackground);
        int n = 0;
        for (int y = std::max(0, static_cast<int>(pRect.top)); y < std::min(fHeight, static_cast<int>(pRect.bottom));
             ++y)
            for (int x = std::max(0, static_cast<int>(pRect.left)); x < std::min(fWidth, static_cast<int>(pRect.right));
                 ++x)
                if ((fPixels[static_cast<size_t>(y) * static_cast<size_t>(fWidth) + static_cast<size_t>(x)] &
                     0xFFFFFF) != bg)
                    ++n;
        return n;
    }

    // The pixels of pRect, to compare two pictures of the same part.
    std::vector<DWORD> Part(RECT pRect) const
    {
        std::vector<DWORD> part;
        for (int y = std::max(0, static_cast<int>(pRect.top)); y < std::min(fHeight, static_cast<int>(pRect.bottom));
             ++y)
            for (int x = std::max(0, static_cast<int>(pRect.left)); x < std::min(fWidth, static_cast<int>(pRect.right));
                 ++x)
                part.push_back(fPixels[static_cast<size_t>(y) * static_cast<size_t>(fWidth) + static_cast<size_t>(x)] &
                               0xFFFFFF);
        return part;
    }

    // Writes <NAVORA_SCREENSHOT_DIR>\<pName>.bmp when that variable is set.
    void SaveAs(const wchar_t* pName) const
    {
        const wchar_t* folder = _wgetenv(L"NAVORA_SCREENSHOT_DIR");
        if (!folder || !*folder)
            return;
        std::wstring path = std::wstring(folder) + L"\\" + pName + L".bmp";
        BITMAPINFOHEADER bih{};
        bih.biSize = sizeof(bih);
        bih.biWidth = fWidth;
        bih.biHeight = -fHeight;
        bih.biPlanes = 1;
        bih.biBitCount = 32;
        DWORD size = static_cast<DWORD>(fPixels.size() * sizeof(DWORD));
        BITMAPFILEHEADER bfh{};
        bfh.bfType = 0x4D42;
        bfh.bfOffBits = sizeof(bfh) + sizeof(bih);
        bfh.bfSize = bfh.bfOffBits + size;
        if (FILE* f = _wfopen(path.c_str(), L"wb")) {
            fwrite(&bfh, sizeof(bfh), 1, f);
            fwrite(&bih, sizeof(bih), 1, f);
            fwrite(fPixels.data(), 1, size, f);
            fclose(f);
        }
    }

private:
    int fWidth = 0, fHeight = 0;
    std::vector<DWORD> fPixels;
};

} // namespace testsupport
