// Carrying Unix permission bits from old files to the new ones that replace
// them. Only Wine needs it: there a file's bits are the whole truth of who may
// run it (a game's Linux binary patched through Wine must stay executable),
// yet no Windows call shows or sets the execute bit, and a new file is made
// with 0666 less the umask.
//
// So the Unix system does it. A shell runs a constant script; the Unix paths
// come to it only as its arguments, so no name is ever read as shell text.
// Wine starts a Unix program without giving the caller a process handle
// (CreateProcessW succeeds, both handles null), so the caller cannot wait for
// it: the script's last act is writing its result into a marker file the
// caller made, and the caller polls that file.
#include "platform/files.hpp"

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win32/long_path.hpp"
#include "platform/win32/wine.hpp"

namespace platform {
namespace {

// Arguments: the marker, the number n of pairs, the n original files and the
// n new files. One `stat` gives every file's bits (GNU and busybox spell it
// -c %a, the BSDs -f %Lp); then one `chmod` for each different mode among the
// originals, given the new files of that mode. `carry` keeps of its arguments
// those whose mode (the list in $2, in the same order) is $1: each argument is
// appended to the end when kept and shifted off the front. A pair whose files
// are gone fails the `stat` and leaves every mode as it was. The result, 0 when
// every mode went over, goes into the marker only while the marker is there:
// a caller that gave up has deleted it.
constexpr wchar_t SCRIPT[] =
    L"exec 2>/dev/null; PATH=$PATH:/usr/bin:/bin; set -f; "
    L"carry() { w=$1; l=$2; shift 2; c=$#; "
    L"for x in $l; do [ $c -gt 0 ] || break; [ \"$x\" = \"$w\" ] && set -- \"$@\" \"$1\"; shift; c=$((c-1)); done; "
    L"chmod \"$w\" -- \"$@\"; }; "
    L"m=$1; n=$2; shift 2; s=1; "
    L"if modes=$(stat -L -c %a -- \"$@\" || stat -L -f %Lp -- \"$@\"); then "
    L"s=0; shift $n; seen=' '; k=0; "
    L"for y in $modes; do [ $k -lt $n ] || break; k=$((k+1)); "
    L"case $y in *[!0-7]*) s=1; break;; esac; "
    L"case $seen in *\" $y \"*) ;; *) seen=\"$seen$y \"; carry \"$y\" \"$modes\" \"$@\" || s=1;; esac; done; "
    L"[ $k -eq $n ] || s=1; fi; "
    L"[ -e \"$m\" ] && echo $s > \"$m\"";

// A command line holds at most 32,767 UTF-16 units; a shell's stays below.
constexpr std::size_t COMMAND_LINE_ROOM = 32000;
// Keeping a shell's pairs few keeps its filtering (which copies its
// arguments once for each of them) short.
constexpr std::size_t PAIRS_PER_SHELL = 256;
// Shells started together, then waited for together.
constexpr std::size_t SHELLS_AT_ONCE = 8;
constexpr DWORD POLL_MS = 2;
// A shell that has not finished by then is taken for one that never will.
constexpr ULONGLONG WAIT_MS = 5000;

// One argument as the Windows rules split a command line (Wine builds a Unix
// program's argv by them): in quotes, a quote preceded by a backslash, and
// backslashes doubled only where a quote follows them.
void append_argument(std::wstring& line, std::wstring_view argument) {
  line += L" \"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

std::size_t argument_size(std::wstring_view argument) {
  std::wstring line;
  append_argument(line, argument);
  return line.size();
}

struct UnixPair {
  std::wstring from, to;  // Unix paths
};

// A shell started on some pairs, and the file that says it has finished.
struct Shell {
  std::wstring marker;  // Windows path; empty when none could be made
  bool started = false;
  bool finished = false;
  bool carried = false;
};

// A new, empty file of a free name in the temporary folder.
std::wstring new_marker() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return {};
  wchar_t name[MAX_PATH];
  if (GetTempFileNameW(folder, L"pm", 0, name) == 0) return {};
  return name;
}

// The room a command line keeps for its script, the marker's Unix path and
// the number of pairs.
const std::size_t FIXED_ROOM = 16 + argument_size(SCRIPT) + 1024;

// The end of the pairs from `first` on that one shell takes: as many as its
// command line holds. `first` itself when that pair alone is too long.
std::size_t pairs_that_fit(const std::vector<UnixPair>& pairs, std::size_t first) {
  std::size_t size = FIXED_ROOM, last = first;
  for (; last < pairs.size() && last - first < PAIRS_PER_SHELL; ++last) {
    size += argument_size(pairs[last].from) + argument_size(pairs[last].to);
    if (size > COMMAND_LINE_ROOM) break;
  }
  return last;
}

// A count in decimal digits (std::to_wstring would bring the C library's
// whole wide formatting into the program: about 10 KiB).
std::wstring decimal(std::size_t n) {
  std::wstring digits;
  do {
    digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + n % 10));
    n /= 10;
  } while (n != 0);
  return digits;
}

Shell start_shell(const std::wstring& shell_path, const std::vector<UnixPair>& pairs, std::size_t first,
                  std::size_t last) {
  Shell shell;
  shell.marker = new_marker();
  if (shell.marker.empty()) return shell;
  const std::optional<std::wstring> marker = win32::unix_file_name(shell.marker);
  if (!marker || argument_size(*marker) > 1000) return shell;

  std::wstring line = L"sh -c";
  append_argument(line, SCRIPT);
  append_argument(line, L"sh");
  append_argument(line, *marker);
  append_argument(line, decimal(last - first));
  for (std::size_t k = first; k < last; ++k) append_argument(line, pairs[k].from);
  for (std::size_t k = first; k < last; ++k) append_argument(line, pairs[k].to);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(shell_path.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &process)) {
    return shell;
  }
  // Null for a Unix program; closed should a later Wine give them.
  if (process.hThread != nullptr) CloseHandle(process.hThread);
  if (process.hProcess != nullptr) CloseHandle(process.hProcess);
  shell.started = true;
  return shell;
}

// What the marker holds: nothing while the shell runs, then its result.
void look_at_marker(Shell& shell) {
  HANDLE h = CreateFileW(shell.marker.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  char result = 0;
  DWORD got = 0;
  const bool read = ReadFile(h, &result, 1, &got, nullptr) != 0;
  CloseHandle(h);
  if (!read || got == 0) return;
  shell.finished = true;
  shell.carried = result == '0';
}

struct Outcome {
  bool answered = true;  // every shell started and finished in time
  bool carried = true;   // and every one carried all its pairs
};

// Waits until every started shell has finished or the time is up.
Outcome wait_for(std::vector<Shell>& shells) {
  const ULONGLONG deadline = GetTickCount64() + WAIT_MS;
  for (;;) {
    bool waiting = false;
    for (Shell& shell : shells) {
      if (shell.started && !shell.finished) look_at_marker(shell);
      waiting = waiting || (shell.started && !shell.finished);
    }
    if (!waiting || GetTickCount64() >= deadline) break;
    Sleep(POLL_MS);
  }
  Outcome outcome;
  for (const Shell& shell : shells) {
    outcome.answered = outcome.answered && shell.finished;
    outcome.carried = outcome.carried && shell.carried;
    // A marker that cannot be deleted is an empty file left in the
    // temporary folder; nothing else depends on it.
    if (!shell.marker.empty()) DeleteFileW(shell.marker.c_str());
  }
  return outcome;
}

std::wstring shell_path() {
  if (std::optional<std::wstring> path = win32::dos_file_name("/bin/sh")) return *path;
  return L"Z:\\bin\\sh";
}

bool carry_through_unix(const std::vector<std::pair<std::string, std::string>>& from_to) {
  bool all = true;
  std::vector<UnixPair> pairs;
  pairs.reserve(from_to.size());
  for (const auto& [from, to] : from_to) {
    // Long paths in their long form, both for the system and for Wine's
    // translation to Unix names.
    const std::wstring from_path = win32::system_path(from), to_path = win32::system_path(to);
    // One missing file would fail its shell's every pair: it is left out here.
    std::optional<std::wstring> from_unix, to_unix;
    if (GetFileAttributesW(from_path.c_str()) != INVALID_FILE_ATTRIBUTES &&
        GetFileAttributesW(to_path.c_str()) != INVALID_FILE_ATTRIBUTES) {
      from_unix = win32::unix_file_name(from_path);
      to_unix = win32::unix_file_name(to_path);
    }
    if (from_unix && to_unix) {
      pairs.push_back({std::move(*from_unix), std::move(*to_unix)});
    } else {
      all = false;
    }
  }
  if (pairs.empty()) return all;

  const std::wstring sh = shell_path();
  std::size_t next = 0;
  while (next < pairs.size()) {
    std::vector<Shell> shells;
    while (next < pairs.size() && shells.size() < SHELLS_AT_ONCE) {
      const std::size_t first = next;
      next = pairs_that_fit(pairs, first);
      if (next == first) {
        all = false;  // a pair too long for any command line
        ++next;
        continue;
      }
      shells.push_back(start_shell(sh, pairs, first, next));
    }
    const Outcome outcome = wait_for(shells);
    all = all && outcome.carried;
    // No Unix side, or one that does not answer: the rest is not tried.
    if (!outcome.answered) return false;
  }
  return all;
}

}  // namespace

bool carry_unix_modes(const std::vector<std::pair<std::string, std::string>>& from_to) {
  // On Windows itself the access rules went over with copy_file_facts.
  if (!win32::under_wine()) return true;
  return carry_through_unix(from_to);
}

}  // namespace platform
