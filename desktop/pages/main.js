// The context chooser's script. Marks the page as started; the chooser itself builds on this.
document.documentElement.dataset.page = "chooser";
