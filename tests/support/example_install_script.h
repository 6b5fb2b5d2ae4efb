#pragma once
// The seventeen-line install script that touches every section and value type, shared by the
// reader's and the worker's tests.
#include <string>

inline const std::string kExampleScript =
    "Client update\r\n"
    "[file]\r\n"
    "docs\\changes.txt=%client%\\Veyrmoor Client\\changes.txt\r\n"
    "\r\n"
    "[update]\r\n"
    "open=%client%\\Veyrmoor Client\\Data\\extra.mpq\r\n"
    "art\\logo.png=art\\logo.png\r\n"
    "sounds\\click.wav=sounds\\new click.wav\r\n"
    "close=\r\n"
    "[location]\r\n"
    "anything=here\r\n"
    "[reg]\r\n"
    "SOFTWARE\\Example\\Game=Path=0=%client%\r\n"
    "SOFTWARE\\Example\\Game=Build=1=1234\r\n"
    "SOFTWARE\\Example\\Game=Patched=2=true\r\n"
    "SOFTWARE\\Example\\Game=Scale=3=1,5\r\n"
    "SOFTWARE\\Example\\Game=Tag=4=AB\r\n";
