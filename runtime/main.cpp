/*
 * Hands the command line to the player and exits with its status.
 */
#include "runtime/image.h"

int main(int argc, char** argv) { return kemdx::runtime::player_main(argc, argv); }
