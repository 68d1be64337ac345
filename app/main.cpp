/*
 * Hands control to the framework's application entry and message loop.
 */
#include "app/CCefApp.h"

int main() { return AfxWinMain(); }
