// The live update check. Stub until it is built: runs its hook.
#include "app/Main.h"

void TMain::abortUpdateCheck() {
    if (hooks.abortUpdateCheck)
        hooks.abortUpdateCheck();
}
