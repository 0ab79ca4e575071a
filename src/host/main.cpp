/*
 * Hands the command line to HostMain, whose result becomes the exit status.
 */
#include "host/Host.h"

int main(int argc, char** argv)
{
    return orvix::HostMain(argc, argv);
}
