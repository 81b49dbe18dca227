#include "core/platform/keyring.h"

// The Windows account's data protection keeps no key of ours.
void Keyring::open(int, std::function<void()> done)
{
    done();
}

