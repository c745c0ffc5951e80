// main: the program's entry; everything happens in shell_main, on the parts of the table.
#include "parts/parts.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
    return shell_main(argc, argv, kPartTable);
}
