// The last of langton.js: start.js reads this as the sign that the whole script ran.
Module["langtonWhole"] = true;
