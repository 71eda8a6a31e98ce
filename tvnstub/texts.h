// The launcher's own texts: the addresses left to us and every message box it shows.
// Each address is written once here and the box texts are put together from them.
#pragma once

namespace tvnstub {

// Where the packaging tool can be fetched when the package carries no copy of it,
// and where problems are reported. Placeholders until the real addresses are known.
#define TVNSTUB_DOWNLOAD_ADDRESS_1 "http://www.example.org/tolvane/"
#define TVNSTUB_DOWNLOAD_ADDRESS_2 "http://mirror.example.org/tolvane/"
#define TVNSTUB_DOWNLOAD_ADDRESS_3 "ftp://ftp.example.org/pub/tolvane/"
#define TVNSTUB_SUPPORT_ADDRESS "support@example.org"

inline constexpr char download_address_1[] = TVNSTUB_DOWNLOAD_ADDRESS_1;
inline constexpr char download_address_2[] = TVNSTUB_DOWNLOAD_ADDRESS_2;
inline constexpr char download_address_3[] = TVNSTUB_DOWNLOAD_ADDRESS_3;
inline constexpr char support_address[] = TVNSTUB_SUPPORT_ADDRESS;

// The tool could not be started, even after it was installed.
inline constexpr char cant_run_caption[] = "Can't run Tolvane.exe!";
inline constexpr char cant_run_text[] = "Report problem to: " TVNSTUB_SUPPORT_ADDRESS;

// The package carries no copy of the tool, or its copy header could not be read.
inline constexpr char required_caption[] = "Tolvane.exe Required!";
inline constexpr char required_text[] =
    "Use your Web Browser and get it from: \n\n" TVNSTUB_DOWNLOAD_ADDRESS_1 ", or\n" TVNSTUB_DOWNLOAD_ADDRESS_2
    ", or\n" TVNSTUB_DOWNLOAD_ADDRESS_3;

// The tool is running and its files cannot be replaced: the user may close it first.
inline constexpr char close_forms_caption[] = "Close All Tolvane Forms";
inline constexpr char close_forms_text[] = "Please close all Tolvane forms\nbefore proceeding.";

// The tool was still running after the user said it had been closed.
inline constexpr char still_running_caption[] = "A copy of Tolvane is still running";
inline constexpr char still_running_text[] =
    "It is possible that a copy of Tolvane\nhas stopped responding to the system.\nPlease Restart Windows.";

}  // namespace tvnstub
