#pragma once
// Where this process keeps the password key, found once at the start before any setting is
// read (platform/passwordvault then seals and opens with it). In the desktop's keyring (the
// Secret Service of GNOME Keyring, KeePassXC, …, or KWallet, through QtKeychain) when the
// session has one: an existing key file's key is moved into it, and the file removed only once
// the keyring gives the key back. In the key file otherwise (a server, a scheduled run with no
// unlocked keyring); but when the key already lives in a keyring this session can't reach, no
// second key is made. Every decision is logged ("password key: …").
#include <functional>

namespace Keyring {
// How long the keyring may take to answer (it may ask the user to unlock it).
inline constexpr int kWindowWaitMs = 120000;
inline constexpr int kHeadlessWaitMs = 20000;

// done runs once the key's place is known: at once, before this returns, when the session has
// no keyring; else from the event loop. A program that can go on only then waits itself.
void open(int limitMs, std::function<void()> done);
}
