// Links every object of the format readers with the ground floor they stand on, and nothing else:
// a reader that came to need Exiv2, a command or the shell breaks this program's link, and so the
// build.
int main() { return 0; }
