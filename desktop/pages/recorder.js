// The recorder page's script. Marks the page as started; the recorder itself builds on this.
document.documentElement.dataset.page = "recorder";
