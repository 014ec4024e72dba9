// Helper of the kill-safe write-back test: writes a large list over FILE
// again and again until it is killed.
//   posmeran_list_writer FILE ROWS
// The rows read "new-<i>,<i>,..." so that any mix with another content
// shows. "ready" on stdout once the list is built, before the first write.
#include "maillist/StrGrid.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[]) {
    if (argc != 3)
        return 2;
    const int rows = std::atoi(argv[2]);
    QByteArray text = "Name,Number,Email\r\n";
    for (int i = 0; i < rows; ++i)
        text += "new-" + QByteArray::number(i) + "," + QByteArray::number(i) + ",new" +
                QByteArray::number(i) + "@example.org\r\n";
    TStrGrid grid;
    grid.DivChar = ',';
    grid.LoadFromBytes(text);
    std::puts("ready");
    std::fflush(stdout);
    for (;;)
        grid.SaveToFile(QString::fromLocal8Bit(argv[1]));
}
