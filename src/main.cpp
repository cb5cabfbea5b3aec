/*
 * Program entry: runs Startup with the command line and returns its result.
 */
#include "mainwindow/Startup.h"

int main(int argc, char **argv)
{
    return Startup::run(argc, argv);
}
