<!DOCTYPE html>
<html lang="en">
<head>
<title>Your keys - %%product%%</title>
%%include%%head.inc%%
</head>
<body>
%%include%%nav.inc%%
<main class="wide">
<div class="card">
<h1>Your keys</h1>
%%include%%notice.inc%%
<p class="hint">The keys of your key ring. The key used in your signature is sent with mail you sign.</p>
<form method="post" action="%%action%%" id="keylist">
<input type="hidden" name="utoken" value="%%utoken%%">
<table class="messages">
<thead><tr><th scope="col">Type and size</th><th scope="col">Created</th><th scope="col">Name</th><th scope="col">Signature</th><th scope="col">Remove</th></tr></thead>
<tbody>
%%keylist%%
</tbody>
</table>
<div class="buttons">
<button type="submit" name="f_keymake" value="1">Make a new key</button>
</div>
</form>
</div>
%%include%%foot.inc%%
</main>
</body>
</html>
