#include "app/CefApp.h"

int main()
{
    return AfxWinMain();
}
