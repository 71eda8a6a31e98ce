// Reads a program's application manifest back as the system parsed it, for the
// launcher's tests under Wine:
//   tvnstub_manifest_probe RECORD PROGRAM
// RECORD then holds one line per field:
//   run_level <1: asInvoker, 2: highestAvailable, 3: requireAdministrator> <uiAccess>
//   supported_os {<GUID>}                  (one line each, in the manifest's order)
//   setting <name> <value>                 (dpiAware, dpiAwareness, activeCodePage)
//   assembly <encoded identity>            (each assembly after the program's own)
// or "no manifest" when the program has none the system accepts.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? static_cast<std::size_t>(size) : 1u, '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.pop_back();
    return out;
}

// What the context says of the program (index 0) or of its index-th assembly.
std::vector<BYTE> query(HANDLE context, DWORD index, ULONG info_class) {
    DWORD* instance = index == 0 ? nullptr : &index;
    SIZE_T needed = 0;
    QueryActCtxW(0, context, instance, info_class, nullptr, 0, &needed);
    std::vector<BYTE> bytes(needed);
    if (needed == 0 || !QueryActCtxW(0, context, instance, info_class, bytes.data(), needed, &needed)) bytes.clear();
    return bytes;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) return 2;
    std::FILE* record = std::fopen(argv[1], "wb");
    if (record == nullptr) return 2;
    std::wstring program(argv[2], argv[2] + std::char_traits<char>::length(argv[2]));

    ACTCTXW request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = program.c_str();
    request.lpResourceName = MAKEINTRESOURCEW(1);
    const HANDLE context = CreateActCtxW(&request);
    if (context == INVALID_HANDLE_VALUE) {
        std::fprintf(record, "no manifest\n");
        std::fclose(record);
        return 0;
    }

    const auto run_level = query(context, 0, RunlevelInformationInActivationContext);
    if (run_level.size() >= sizeof(ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION)) {
        const auto* level = reinterpret_cast<const ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION*>(run_level.data());
        std::fprintf(record, "run_level %d %lu\n", static_cast<int>(level->RunLevel), level->UiAccess);
    }
    // The list of compatibility elements: a count, then elements of a GUID and a type,
    // in newer systems followed by a 64-bit MaxVersionTested (and then 8-byte aligned).
    const auto compatibility = query(context, 0, CompatibilityInformationInActivationContext);
    if (compatibility.size() >= sizeof(DWORD)) {
        DWORD count = 0;
        std::memcpy(&count, compatibility.data(), sizeof count);
        const bool wide_elements = count > 0 && compatibility.size() == 8 + 32 * std::size_t{count};
        const std::size_t first = wide_elements ? 8 : 4, stride = wide_elements ? 32 : 20;
        for (DWORD i = 0; i < count && first + stride * (i + 1) <= compatibility.size(); ++i) {
            GUID id{};
            DWORD type = 0;
            std::memcpy(&id, compatibility.data() + first + stride * i, sizeof id);
            std::memcpy(&type, compatibility.data() + first + stride * i + sizeof id, sizeof type);
            if (type != ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS) continue;
            std::fprintf(record, "supported_os {%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}\n", id.Data1,
                         id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4],
                         id.Data4[5], id.Data4[6], id.Data4[7]);
        }
    }
    const struct {
        const wchar_t* space;
        const wchar_t* name;
    } settings[] = {
        {L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware"},
        {L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness"},
        {L"http://schemas.microsoft.com/SMI/2019/WindowsSettings", L"activeCodePage"},
    };
    for (const auto& setting : settings) {
        wchar_t value[256] = {};
        SIZE_T written = 0;
        if (QueryActCtxSettingsW(0, context, setting.space, setting.name, value, 256, &written))
            std::fprintf(record, "setting %s %s\n", utf8(setting.name).c_str(), utf8(value).c_str());
    }
    const auto detailed = query(context, 0, ActivationContextDetailedInformation);
    if (detailed.size() >= sizeof(ACTIVATION_CONTEXT_DETAILED_INFORMATION)) {
        const auto* info = reinterpret_cast<const ACTIVATION_CONTEXT_DETAILED_INFORMATION*>(detailed.data());
        for (DWORD index = 2; index <= info->ulAssemblyCount; ++index) {
            const auto assembly = query(context, index, AssemblyDetailedInformationInActivationContext);
            if (assembly.size() < sizeof(ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION)) continue;
            const auto* a = reinterpret_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(assembly.data());
            if (a->lpAssemblyEncodedAssemblyIdentity != nullptr)
                std::fprintf(record, "assembly %s\n", utf8(a->lpAssemblyEncodedAssemblyIdentity).c_str());
        }
    }
    ReleaseActCtx(context);
    std::fclose(record);
    return 0;
}
