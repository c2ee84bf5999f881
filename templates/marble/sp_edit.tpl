<!DOCTYPE html>
<html lang="en">
<head>
<title>My words - %%product%%</title>
%%include%%head.inc%%
</head>
<body>
%%include%%nav.inc%%
<main>
<form method="post" action="%%action%%" class="card stack">
<h1>My words</h1>
%%include%%notice.inc%%
<input type="hidden" name="utoken" value="%%utoken%%">
<input type="hidden" name="fld" value="%%fld%%">
<label for="spelledit">Words the spell check accepts, separated by blanks or commas</label>
<textarea id="spelledit" name="spelledit" rows="12">%%spelledit%%</textarea>
<div class="buttons">
<button type="submit" name="spell_save" value="Save">Save</button>
<button type="submit" class="secondary" name="spell_done" value="Done">Done</button>
</div>
</form>
%%include%%foot.inc%%
</main>
</body>
</html>
