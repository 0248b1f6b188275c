// The velmaris executable: command-line mode and the desktop GUI share this entry.
int main(int /*argc*/, char** /*argv*/) {
  return 0;
}
