#pragma once
// Prepares the browser engine before its first use (it starts only at the first login).
namespace WebEngine {
void prepare();
}
