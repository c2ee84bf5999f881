<!DOCTYPE html>
<html lang="en">
<head>
<title>Welcome - %%product%%</title>
%%include%%head.inc%%
</head>
<body>
<main class="page">
<div class="card">
<p class="brand">%%product%%</p>
<h1>Welcome, %%fuser%%</h1>
<p>This is your first visit. Check how your messages will be signed; you can change this later in Settings.</p>
<form class="stack" method="post" action="%%action%%" id="newuser">
<input type="hidden" name="utoken" value="%%utoken%%">
<input type="hidden" name="checknew" value="1">
<input type="hidden" name="pop_name0" value="%%pop_name0%%">
<input type="hidden" name="pop_user0" value="%%pop_user0%%">
<input type="hidden" name="pop_port0" value="%%pop_port0%%">
<input type="hidden" name="pop_reply0" value="%%pop_reply0%%">
%%ifdef%%isframes%%<input type="hidden" name="newframe" value="1">%%endif%%
<label for="real_name">Your name</label>
<input type="text" id="real_name" name="real_name" value="%%real_name%%" autocomplete="name">
<label for="dflt_reply">Reply address</label>
<input type="text" id="dflt_reply" name="dflt_reply" value="%%dflt_reply%%" inputmode="email" autocomplete="email" autocapitalize="none" spellcheck="false">
<label class="check"><input type="checkbox" name="pop_del0"%%ifdef%%pop_del0%% checked%%endif%%> Remove messages from the mail server once they are fetched</label>
<div class="buttons">
<button type="submit" name="saveconfig" value="1">Save and continue</button>
</div>
</form>
</div>
%%include%%foot.inc%%
</main>
</body>
</html>
