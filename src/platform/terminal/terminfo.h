#pragma once
// The terminfo database's calls, declared here rather than through term.h,
// whose capability macros (lines, bell, ...) would clash with ordinary names.
// ncurses serves only as this database: it never writes to the terminal.

struct term;
extern "C" {
int setupterm(const char* name, int fd, int* error);
term* set_curterm(term* terminal);
int del_curterm(term* terminal);
char* tigetstr(const char* name);
int tigetnum(const char* name);
int tigetflag(const char* name);
char* tiparm(const char* string, ...);
int tputs(const char* string, int affected_lines, int (*put_byte)(int));
}
