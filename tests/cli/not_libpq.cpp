// Built as a library named libpq.so.5 that holds none of libpq's functions: what a system with
// some other file of that name gives the program that loads it.
extern "C" int bleconf_not_libpq() {
  return 0;
}
