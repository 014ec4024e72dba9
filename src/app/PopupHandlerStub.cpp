// Stands in for the message editor's handler of the merge-tag menu until
// the Message page brings its own; delete this file when it does.
#include "app/Main.h"

void TMain::MyPopupHandler(QAction *) {}
