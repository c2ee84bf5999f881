// entry.h - program entry, start-up and the three ends of a request
//
//   fendra_main(argc, argv)   the whole run; returns the exit status
#pragma once

int fendra_main(int argc, char** argv);
