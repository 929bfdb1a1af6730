// Velmora's page script. It only enhances: every page and form works the same
// without it, and the server checks every form itself. The pages load it from
// their head (the topic tree page from the top of its body), so it must not
// assume the body exists yet.
(function () {
  "use strict";
  var doc = document;

  // The pages carry no viewport setting, so a phone would lay them out at
  // desktop width and zoom out; the stylesheet is written for device width.
  function addViewport() {
    if (doc.querySelector('meta[name="viewport"]')) return;
    var meta = doc.createElement("meta");
    meta.name = "viewport";
    meta.content = "width=device-width, initial-scale=1";
    (doc.head || doc.documentElement).appendChild(meta);
  }

  // On the sign-up form, says at once when the two passwords differ, instead
  // of only after the round trip. It never blocks sending the form.
  function passwordHint() {
    for (var i = 0; i < doc.forms.length; i++) {
      var form = doc.forms[i];
      var first = form.elements.namedItem("password");
      var second = form.elements.namedItem("password2");
      if (first && second) watchPasswords(form, first, second);
    }
  }

  function watchPasswords(form, first, second) {
    var hint = doc.createElement("span");
    hint.className = "velmora-hint";
    hint.id = "velmora-password-hint";
    hint.setAttribute("role", "status");
    hint.setAttribute("aria-live", "polite");
    hint.textContent = "The two passwords differ.";
    hint.hidden = true;
    second.parentNode.insertBefore(hint, second.nextSibling);
    function update() {
      hint.hidden = second.value === "" || first.value === second.value;
    }
    first.addEventListener("input", update);
    second.addEventListener("input", update);
    form.addEventListener("reset", function () {
      hint.hidden = true;
    });
  }

  addViewport();
  if (doc.readyState === "loading") {
    doc.addEventListener("DOMContentLoaded", passwordHint);
  } else {
    passwordHint();
  }
})();
