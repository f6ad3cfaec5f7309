// A program that imports winmm.dll statically, as the patcher once did: the
// import check must refuse it (winmm is not a known DLL).
#include <windows.h>
#include <mmsystem.h>

int main() { return timeGetTime() == 0 ? 1 : 0; }
