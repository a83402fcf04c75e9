// Code that uses the navigator, as a unit of a layer below it might by mistake.
#include "navora/Navora.h"

int main()
{
    navora::TNavora navora;
    navora.SetFolder(L"C:\\");
    return navora.Next() ? 0 : 1;
}
