# No mutable global in src/, run at every build (target checkglobals): state belongs to an
# object that is handed to whoever needs it (the settings, the session slot, the phrases, the
# log's outputs), never to a variable anyone may write. A line at namespace scope (this code
# never indents a namespace's body) that declares a variable without const or constexpr is
# refused, by file and name. Input: SOURCE_DIR, the project's root.
#
# Kept, and why:
#   src/core/platform/stopsignals_linux.cpp g_pair, g_received: a signal handler reaches
#     nothing else; it writes the self-pipe and the count, the event loop reads them.
#   src/cli/cliapp.cpp g_outputClosed, g_errorLost: the state of the process's own standard
#     streams, one per process as the streams are, written from every line the program prints.
cmake_minimum_required(VERSION 3.25)

set(kept
    "src/core/platform/stopsignals_linux.cpp:g_pair"
    "src/core/platform/stopsignals_linux.cpp:g_received"
    "src/cli/cliapp.cpp:g_outputClosed"
    "src/cli/cliapp.cpp:g_errorLost")

# type, then a name, maybe an array, maybe a value, then ";" — no "(" before the name, so
# function declarations and macros are not variables.
set(variable "^(static |extern |inline |volatile |thread_local )*[A-Za-z_][^(;=]*[ *&]([A-Za-z_][A-Za-z0-9_:]*)(\\[[^]]*\\])?[ \t]*(=[^;]*|{[^;]*})?;[ \t]*(//.*)?$")
set(not_variable "^(const|constexpr|static constexpr|static const|inline constexpr|inline const|extern const|constinit const|using|typedef|friend|class|struct|enum|namespace|template|return|Q_[A-Z_]+)[ \t(]")

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp)
set(problems "")
foreach(rel IN LISTS files)
  file(STRINGS ${SOURCE_DIR}/${rel} lines REGEX "^[A-Za-z_]")
  foreach(line IN LISTS lines)
    if(line MATCHES "${not_variable}" OR NOT line MATCHES "${variable}")
      continue()
    endif()
    string(REGEX MATCH "${variable}" _ "${line}")
    set(name "${CMAKE_MATCH_2}")
    if("${rel}:${name}" IN_LIST kept)
      continue()
    endif()
    list(APPEND problems "${rel}: ${name} is a mutable global: give its state to an object that is handed down")
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "Mutable globals:\n  ${text}")
endif()
