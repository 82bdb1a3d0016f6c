// The launcher takes no arguments: everything it needs comes from the environment,
// its settings file and the server.
#include "ui/window.h"

int main() { return ember::run_launcher(); }
