<!DOCTYPE html>
<html lang="en">
<head>
<title>Encrypted section - %%product%%</title>
%%include%%head.inc%%
</head>
<body>
%%include%%nav.inc%%
<main class="page">
<div class="card">
<h1>Read an encrypted section</h1>
%%include%%notice.inc%%
<form class="stack" method="post" action="%%action%%" id="keyread">
<input type="hidden" name="utoken" value="%%utoken%%">
<input type="hidden" name="item" value="%%item%%">
<input type="hidden" name="sec" value="%%sec%%">
<input type="hidden" name="fld" value="%%fld%%">
<input type="hidden" name="part" value="99">
<label for="keypass">Pass phrase</label>
<input type="password" id="keypass" name="keypass" autocomplete="current-password" required>
<div class="buttons">
<button type="submit" name="r_keyread" value="1">Show the text</button>
<button type="submit" class="secondary" name="r_keysave" value="1">Save it as a file</button>
</div>
</form>
</div>
%%include%%foot.inc%%
</main>
</body>
</html>
