// The game's program: the application from start-up to the quit message.
#include "game/app/GameApp.h"

int main(int argc, char** argv) { return RunGame(argc, argv) == 0 ? 0 : 1; }
