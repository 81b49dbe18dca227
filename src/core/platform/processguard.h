#pragma once
// Protections a process gives itself at start, before it holds any secret.
namespace Platform {
// No core dump of this process: a dump would hold the session password in clear. Also keeps
// other processes of the same user from reading this one's memory where the system allows.
void disableCoreDumps();
}
