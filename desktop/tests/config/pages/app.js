// Fixture script whose one letter the build changes in the copy it packs beside this folder.
const build = "A";
