// main.cpp - the fendra CGI program
#include "framework/entry.h"

int main(int argc, char** argv) { return fendra_main(argc, argv); }
