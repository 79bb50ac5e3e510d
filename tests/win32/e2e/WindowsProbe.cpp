// WindowsProbe.cpp: reads back what Windows itself makes of a program and its installation, for the
// checks of tests/win32/e2e/program_under_wine.py, one answer per line in UTF-8:
//
//   version FILE          the version resource as Properties shows it: "fixed A.B.C.D", then NAME=VALUE
//                         for each string of the first translation
//   icons FILE            the sizes of the first icon group, the one Explorer shows: "WxH BITS" each
//   manifest FILE         the text of the executable's manifest (resource 1 of RT_MANIFEST)
//   shortcut LINK         the shell link's target, working folder and arguments: "target=…" and so on
//
// The icons on a running program's window are read from the X server instead: Wine answers no other
// process's GetClassLongPtr.
// Ends with 0 when it could answer, 1 (with the reason on standard error) when not, 2 on a wrong command.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Narrow(const wchar_t* text, int length = -1)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, narrow.data(), size, nullptr, nullptr);
    if (length < 0 && !narrow.empty())
        narrow.pop_back(); // the terminating zero
    return narrow;
}

int Fail(const char* what)
{
    std::fprintf(stderr, "windows-probe: %s (error %lu)\n", what, GetLastError());
    return 1;
}

int Version(const wchar_t* file)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file, &ignored);
    if (size == 0)
        return Fail("no version resource");
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(file, 0, size, block.data()))
        return Fail("GetFileVersionInfoW failed");
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed)
        return Fail("no fixed file information");
    std::printf("fixed %u.%u.%u.%u\n", unsigned { HIWORD(fixed->dwFileVersionMS) },
                unsigned { LOWORD(fixed->dwFileVersionMS) }, unsigned { HIWORD(fixed->dwFileVersionLS) },
                unsigned { LOWORD(fixed->dwFileVersionLS) });
    struct Translation {
        WORD Language, CodePage;
    }* translations = nullptr;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                        &length)
        || length < sizeof *translations)
        return Fail("no translation");
    for (const wchar_t* name : { L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName",
                                 L"LegalCopyright", L"OriginalFilename", L"ProductName", L"ProductVersion" }) {
        wchar_t path[128];
        std::swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translations->Language,
                      translations->CodePage, name);
        wchar_t* value = nullptr;
        if (VerQueryValueW(block.data(), path, reinterpret_cast<void**>(&value), &length) && value)
            std::printf("%s=%s\n", Narrow(name).c_str(), Narrow(value).c_str());
    }
    return 0;
}

// The module of FILE as data: its resources only, none of its code.
HMODULE LoadResources(const wchar_t* file)
{
    return LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
}

BOOL CALLBACK TakeFirstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found)
{
    *reinterpret_cast<LPWSTR*>(found) = name; // an integer resource number, or a name that lives on
    return FALSE;
}

#pragma pack(push, 2)
struct IconGroupEntry {
    BYTE Width, Height, Colours, Reserved;
    WORD Planes, BitCount;
    DWORD Bytes;
    WORD Id;
};
struct IconGroup {
    WORD Reserved, Type, Count;
    IconGroupEntry Entries[1];
};
#pragma pack(pop)

int Icons(const wchar_t* file)
{
    HMODULE module = LoadResources(file);
    if (!module)
        return Fail("cannot open the file's resources");
    LPWSTR first = nullptr;
    EnumResourceNamesW(module, RT_GROUP_ICON, TakeFirstName, reinterpret_cast<LONG_PTR>(&first));
    HRSRC resource = first ? FindResourceW(module, first, RT_GROUP_ICON) : nullptr;
    const auto* group = resource ? static_cast<const IconGroup*>(LockResource(LoadResource(module, resource)))
                                 : nullptr;
    if (!group)
        return Fail("no icon group");
    for (WORD i = 0; i < group->Count; ++i) {
        const IconGroupEntry& entry = group->Entries[i];
        std::printf("%ux%u %u\n", entry.Width ? entry.Width : 256u, entry.Height ? entry.Height : 256u,
                    entry.BitCount);
    }
    return 0;
}

int Manifest(const wchar_t* file)
{
    HMODULE module = LoadResources(file);
    HRSRC resource = module ? FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST) : nullptr;
    const void* text = resource ? LockResource(LoadResource(module, resource)) : nullptr;
    if (!text)
        return Fail("no manifest");
    std::fwrite(text, 1, SizeofResource(module, resource), stdout);
    return 0;
}

int Shortcut(const wchar_t* link)
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return Fail("CoInitializeEx failed");
    IShellLinkW* shellLink = nullptr;
    IPersistFile* file = nullptr;
    int status = 1;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&shellLink)))
        && SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))
        && SUCCEEDED(file->Load(link, STGM_READ))) {
        wchar_t text[MAX_PATH * 2] {};
        if (SUCCEEDED(shellLink->GetPath(text, MAX_PATH * 2, nullptr, SLGP_RAWPATH)))
            std::printf("target=%s\n", Narrow(text).c_str());
        text[0] = 0;
        if (SUCCEEDED(shellLink->GetWorkingDirectory(text, MAX_PATH * 2)))
            std::printf("directory=%s\n", Narrow(text).c_str());
        text[0] = 0;
        if (SUCCEEDED(shellLink->GetArguments(text, MAX_PATH * 2)))
            std::printf("arguments=%s\n", Narrow(text).c_str());
        status = 0;
    } else {
        Fail("cannot read the shell link");
    }
    if (file)
        file->Release();
    if (shellLink)
        shellLink->Release();
    CoUninitialize();
    return status;
}

} // namespace

int wmain(int count, wchar_t** arguments)
{
    const std::wstring command = count > 1 ? arguments[1] : L"";
    int status = 2;
    if (command == L"version" && count == 3)
        status = Version(arguments[2]);
    else if (command == L"icons" && count == 3)
        status = Icons(arguments[2]);
    else if (command == L"manifest" && count == 3)
        status = Manifest(arguments[2]);
    else if (command == L"shortcut" && count == 3)
        status = Shortcut(arguments[2]);
    else
        std::fprintf(stderr, "usage: windows-probe version|icons|manifest FILE, or shortcut LINK\n");
    std::fflush(stdout);
    return status;
}
