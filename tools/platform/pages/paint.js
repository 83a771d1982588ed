window.paintScript = true;
