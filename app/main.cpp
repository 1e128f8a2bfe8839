// quorvane: the desktop program.
#include "app/Application.h"

int main(int argc, char** argv) { return runQuorvane(argc, argv); }
