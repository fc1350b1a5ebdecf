/*
 * Hands the process to RunApp; if that returns, the status is 0.
 */
#include "app.h"

int main()
{
    RunApp();
}
