<!DOCTYPE html>
<html lang="en">
<head>
<title>Correct a word - %%product%%</title>
%%include%%head.inc%%
</head>
<body>
%%include%%nav.inc%%
<main>
<form method="post" action="%%action%%" class="card stack">
<h1>Correct &ldquo;%%word%%&rdquo;</h1>
%%include%%notice.inc%%
<input type="hidden" name="utoken" value="%%utoken%%">
<input type="hidden" name="fld" value="%%fld%%">
<input type="hidden" name="wordi" value="%%wordi%%">
%%ifdef%%list_alt%%<label for="altword">Suggestions</label>
<select id="altword" name="altword">%%list_alt%%</option></select>
<div class="buttons"><button type="submit" name="spell_alt" value="Use suggestion">Use suggestion</button></div>
%%else%%<p class="hint">No suggestions.</p>%%endif%%
<label for="spell_value">Replacement</label>
<input type="text" id="spell_value" name="spell_value" value="%%word%%">
<div class="buttons">
<button type="submit" name="spell_set" value="Replace">Replace</button>
<button type="submit" class="secondary" name="spell_add" value="Add to my words">Add to my words</button>
<button type="submit" class="secondary" name="spell_done" value="Done">Done</button>
</div>
</form>
%%include%%foot.inc%%
</main>
</body>
</html>
